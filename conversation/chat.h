#pragma once
// Chat lines to and from every connection, and the welcome message each new peer is shown.

#include <string>

#include "core/context.h"

namespace qb::core {
class Contacts;
class Dispatcher;
}  // namespace qb::core

namespace qb::conversation {

class Chat {
public:
    Chat(core::Context& ctx, core::Dispatcher& dispatcher, core::Contacts& contacts);

    void cmdSend_Click();
    bool txtSend_KeyPress(int keyAscii);
    // "print," and the entry box's text to every slot in use, in slot order.
    void broadcastChat();

    void frmWelcome_Load();
    void frmWelcome_Done();
    void frmWelcome_Cancel();

private:
    void print(int slot, const std::string& text);
    void welcome(int slot);
    void printWelcome(int slot, const std::string& text);

    core::Context& ctx_;
    core::Contacts& contacts_;
};

}  // namespace qb::conversation
