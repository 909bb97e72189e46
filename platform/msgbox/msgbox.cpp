/*
 * Shows message boxes described by MB_ flag bits through QMessageBox, mapping the bits to buttons,
 * icon and default button and returning the pressed button's id. Show tries two alternatives
 * first: while a ScriptedAnswers object exists, calls are recorded in the shared Script and
 * answered from its queue; otherwise, when QZWLAN_MSGBOX_LOG names a file, the box is logged and
 * its default answer returned without showing anything. g_mutex guards g_script on both sides.
 */
#include "platform/msgbox/msgbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/text/qtext.h"

namespace qz::msgbox {
namespace {

// Answers queued by Answer and every call recorded by Show while scripting is on.
struct Script {
    std::deque<int> answers;
    std::vector<Call> calls;
};

std::mutex g_mutex;
// Null when no script is active; replaced or deleted only under g_mutex.
Script* g_script = nullptr;

struct ButtonRow {
    QMessageBox::StandardButton button;
    int id;
};

// Buttons in display order; the order matters because DefaultIndex picks by position. Unknown type
// bits fall back to a lone OK.
std::vector<ButtonRow> ButtonsOf(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        case MB_ABORTRETRYIGNORE:
            return {{QMessageBox::Abort, IDABORT},
                    {QMessageBox::Retry, IDRETRY},
                    {QMessageBox::Ignore, IDIGNORE}};
        case MB_YESNOCANCEL:
            return {{QMessageBox::Yes, IDYES},
                    {QMessageBox::No, IDNO},
                    {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNO:
            return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        case MB_RETRYCANCEL:
            return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        default:
            return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & MB_ICONMASK) {
        case MB_ICONSTOP:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// The default-button field, shifted right by 8, counts buttons from zero; for MB_YESNO a value of
// 2 is past the end and yields 0, which is Yes.
std::size_t DefaultIndex(unsigned flags, std::size_t count) {
    std::size_t i = (flags & MB_DEFMASK) >> 8;
    return i < count ? i : 0;
}

// One line per box for end-to-end runs: caption, text and flags, tab-separated.
// A log that cannot be written must not swallow the message: it goes to
// stderr, with the reason.
bool LogToFile(std::string_view text, std::string_view caption, unsigned flags) {
    const char* path = std::getenv("QZWLAN_MSGBOX_LOG");
    if (path == nullptr || *path == '\0')
        return false;
    const auto write = [&](FILE* f) {
        return std::fprintf(f, "%.*s\t%.*s\t0x%X\n", static_cast<int>(caption.size()),
                            caption.data(), static_cast<int>(text.size()), text.data(), flags) >= 0;
    };
    int err = 0;
    // Not through a symbolic link someone left in its place, and private:
    // the boxes may name the user's networks.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // If fdopen fails the descriptor is still open and is closed below; after success fclose
    // closes it.
    FILE* f = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (f == nullptr) {
        err = errno;
        if (fd >= 0)
            ::close(fd);
    } else {
        if (!write(f))
            err = errno;
        if (std::fclose(f) != 0 && err == 0)
            err = errno;  // a full disk shows when the line is flushed
    }
    if (err != 0) {
        std::fprintf(stderr, "qzwlan: cannot write the message box log %s (%s); the box was:\n",
                     path, std::strerror(err));
        write(stderr);
    }
    // True even after a failed write, so Show never falls through to a real box once the variable
    // is set.
    return true;
}

}  // namespace

int DefaultAnswer(unsigned flags) {
    auto buttons = ButtonsOf(flags);
    return buttons[DefaultIndex(flags, buttons.size())].id;
}

int Show(std::string_view text, std::string_view caption, unsigned flags, QWidget* owner) {
    {
        std::lock_guard lock(g_mutex);
        // The lock covers only this scripted branch, so the modal box below is shown without
        // holding g_mutex.
        if (g_script != nullptr) {
            g_script->calls.push_back({std::string(text), std::string(caption), flags & MB_TYPEMASK,
                                       flags & MB_ICONMASK, flags,
                                       owner != nullptr ? owner->window() : nullptr});
            // With no queued answer the default button's id is returned, so unscripted boxes in a
            // test still get an answer.
            if (g_script->answers.empty())
                return DefaultAnswer(flags);
            int id = g_script->answers.front();
            g_script->answers.pop_front();
            return id;
        }
    }
    if (LogToFile(text, caption, flags))
        return DefaultAnswer(flags);

    QMessageBox box(IconOf(flags), FromLatin1(caption), FromLatin1(text), QMessageBox::NoButton,
                    owner);
    // A box may name a network or a file: its text is shown as it is, never
    // taken for HTML.
    box.setTextFormat(Qt::PlainText);
    auto rows = ButtonsOf(flags);
    for (const ButtonRow& row : rows)
        box.addButton(row.button);
    box.setDefaultButton(rows[DefaultIndex(flags, rows.size())].button);
    // Escape means Cancel where there is one, else the only button (as OK).
    for (const ButtonRow& row : rows) {
        // With one button, that button becomes the escape button whatever its id.
        if (row.id == IDCANCEL || rows.size() == 1)
            box.setEscapeButton(row.button);
    }
    const int pressed = box.exec();
    // exec returns the StandardButton value of the pressed button, matched back here to its id.
    for (const ButtonRow& row : rows) {
        if (pressed == row.button)
            return row.id;
    }
    // No match: a lone button gives its id, otherwise IDCANCEL, even for MB_YESNO, which has no
    // Cancel button.
    return rows.size() == 1 ? rows[0].id : IDCANCEL;
}

// Replaces any earlier script, so a second live ScriptedAnswers discards the first one's queue and
// calls, and either destructor ends scripting for both.
ScriptedAnswers::ScriptedAnswers() {
    std::lock_guard lock(g_mutex);
    delete g_script;
    g_script = new Script;
}

ScriptedAnswers::~ScriptedAnswers() {
    std::lock_guard lock(g_mutex);
    delete g_script;
    g_script = nullptr;
}

void ScriptedAnswers::Answer(int id) {
    std::lock_guard lock(g_mutex);
    if (g_script != nullptr)
        g_script->answers.push_back(id);
}

// A copy taken under the lock; empty when no script is active.
std::vector<Call> ScriptedAnswers::Calls() const {
    std::lock_guard lock(g_mutex);
    return g_script != nullptr ? g_script->calls : std::vector<Call>{};
}

// Drops queued answers and recorded calls but leaves scripting on.
void ScriptedAnswers::Clear() {
    std::lock_guard lock(g_mutex);
    if (g_script != nullptr)
        *g_script = Script{};
}

}  // namespace qz::msgbox
