#pragma once
// The windows' controls as data, under the names the windows give them. The ui binds each
// widget to its field; the logic and its tests work on these alone.

#include <array>
#include <string>

#include "core/field.h"
#include "core/tree.h"

namespace qb::core {

struct MainForm {
    // "Connections/Chat"
    Transcript txtOutput;
    Field<std::string> txtSend;
    Field<bool> cmdSendEnabled{true};
    Tree tvwConnects;
    Field<bool> cmdDropEnabled{false};
    Field<bool> cmdSendSoundEnabled{true};
    // Transcript lines added while another page was shown; 0 once the chat page is shown.
    Field<int> unreadLines{0};

    // "Download"
    Field<std::string> Dir1;  // download folder
    ListBox File1;            // its files
    ListBox lstFiles;         // the peer's listing
    // Per row of lstFiles, what the lane told of the file: its size in bytes and when it was
    // last written (seconds since 1970, UTC), as "BYTES\tSECONDS"; "" where nothing was told
    // (a plain peer's listing), either part empty when unknown. Never shown as a row.
    ListBox lstFilesFacts;
    // Whose files lstFiles shows, or whom it waits for, in words: the heading of the listing.
    Field<std::string> lblFilesFrom;

    // "Share/Upload"
    Field<std::string> Dir2;  // share folder
    ListBox File3;            // its files, shown
    ListBox File2;            // the shared file list, never shown
    Field<int> optShare{0};   // 0 "Share files", 1 "No file sharing"
    Field<int> ChkUpload{0};

    // "Settings/Log"
    Field<std::string> txtName{std::string("Newbie")};
    Field<bool> txtNameEnabled{true};
    Field<std::string> txtLocalIP;
    Field<int> ChkTransfers{0};
    Field<int> ChkIPs{0};
    Field<int> ChkTime{0};
    ListBox lstLogging;
    Field<bool> cmdSaveLogEnabled{true};
    // Whether news is told to the desktop while the window is in the background: 1 on, 0 off.
    // Kept in a record file of its own as soon as it changes.
    Field<int> chkNotify{1};

    // Tab control SSTab1: page 0 "Connections/Chat", 1 "Download", 2 "Share/Upload",
    // 3 "Settings/Log".
    Field<int> SSTab1{0};
    static constexpr int chatPage = 0;

    // Status bar panels 1 to 4 (index 0 is panel 1).
    std::array<Field<std::string>, 4> StatusBar1{
        Field<std::string>{std::string("Quinbarrow")},
        Field<std::string>{std::string("Connections open: 0")}, Field<std::string>{},
        Field<std::string>{std::string("Log:")}};
    // What an action of the user's has just done, in the status bar's line above the panels;
    // UTF-8.
    Field<std::string> statusMessage;
};

struct ConnectForm {
    Field<std::string> txtConnection;
    // The addresses connected to from txtConnection, newest first, which it offers.
    ListBox recentAddresses;
    ListBox lstConnections;
    ListBox lstFavName;
    ListBox lstFavIP;
    Field<std::string> txtSearch;
    ListBox lstSearch;
    ListBox lstSearchIP;
    // What the latest search is doing, shown beside the results: its text (empty before the
    // first), the connections it went to, and the rows its answers have added so far.
    Field<std::string> searchedFor;
    Field<int> searchSentTo{0};
    Field<int> searchResults{0};
    // Per row of lstSearch, the text of the search the row answers; never shown as a row.
    ListBox lstSearchFor;
    // Per row of lstSearch, the file's size in bytes when the lane told it, else ""; shown
    // beside the file's name.
    ListBox lstSearchFacts;
    Field<bool> visible{false};
};

struct WelcomeForm {
    Field<std::string> txtWelcome;
    bool loaded = false;
    Field<bool> visible{false};
};

struct DefaultPortForm {
    Field<std::string> txtPort;
    bool loaded = false;
    Field<bool> visible{false};
};

}  // namespace qb::core
