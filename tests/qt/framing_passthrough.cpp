#include "unit/sharing/framing_passthrough.inc"
