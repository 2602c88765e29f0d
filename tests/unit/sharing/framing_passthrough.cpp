#include "framing_passthrough.inc"
