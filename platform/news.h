#pragma once
// News for the user: what a peer or a transfer did that the user may not have seen, and the
// word to the desktop that tells of it.

#include <cstdint>
#include <functional>
#include <string>

namespace qb::platform {

struct News {
    enum class Kind {
        Chat,            // a peer's chat line: peer, text
        Welcome,         // a peer's welcome text: peer, text
        Downloaded,      // a download finished: peer, text (the file's name)
        DownloadFailed,  // peer, text (the file's name), reason
        Uploaded,        // an upload finished: peer, text (the file's name)
        UploadFailed,    // peer, text (the file's name), reason
        ClipPlayed,      // a peer's voice clip was played: peer
    };
    Kind kind = Kind::Chat;
    std::string peer;  // UTF-8, as all the node's text
    std::string text;
    std::string reason;
};

// A note on the desktop (a freedesktop notification, say), in UTF-8.
struct Note {
    std::string summary;
    std::string body;      // plain text; the notifier escapes it where the desktop reads markup
    std::string category;  // the desktop's kind of note: "im.received", "transfer.complete", ...
};

class Notifier {
public:
    using Shown = std::function<void(std::uint32_t id)>;
    virtual ~Notifier() = default;
    // Puts the note up in place of the note replaces (0: a new one). shown runs later, from
    // the event loop, with the note's id, or with 0 when no notification server took it.
    virtual void notify(const Note& note, std::uint32_t replaces, Shown shown) = 0;
    // Takes the note down, if it is still up.
    virtual void close(std::uint32_t id) = 0;

    // The user activated the note (clicked it).
    std::function<void(std::uint32_t id)> onActivated;
    // The note has gone: it expired, the user dismissed it, or it was taken down.
    std::function<void(std::uint32_t id)> onClosed;
};

}  // namespace qb::platform
