/*
 * Makes two nodes chat while their connection is still being set up, and picks the chat texts back
 * out of a transcript, in order, for comparison.
 */
#include "sim/switchchat.h"

namespace qb::sim {

SwitchChat chatThroughSwitch(SimWorld& world, SimNode& ann, SimNode& bob) {
    SwitchChat said;
    ann.node.cmdConnect_Click(bob.ip());
    for (int i = 0; i < 12; ++i) {
        world.run(25);
        const std::string n = std::to_string(i);
        // A round with the button disabled records nothing, so the numbers said may have gaps.
        if (ann.form().cmdSendEnabled.get()) {
            ann.say("a" + n + ",x");
            said.fromAnn.push_back("a" + n + ",x");
        }
        if (bob.form().cmdSendEnabled.get()) {
            bob.say("b" + n);
            said.fromBob.push_back("b" + n);
        }
    }
    world.run(20'000);
    return said;
}

std::vector<std::string> chatShown(const SimNode& node, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& line : node.texts()) {
        // An empty name would make both heads equal and list each match twice.
        for (const std::string& head : {name + ": ", std::string(": ")})
            if (line.compare(0, head.size(), head) == 0) out.push_back(line.substr(head.size()));
    }
    return out;
}

}  // namespace qb::sim
