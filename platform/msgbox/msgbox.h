// The one way the program shows a message box. In real runs a modal
// QMessageBox; under a test's ScriptedAnswers the box is recorded and answered
// at once; with QZWLAN_MSGBOX_LOG set (end-to-end runs) each box is appended
// to that file as one line and answered with its default button.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace qz::msgbox {

// Buttons, icon and default button, combined with |; the original's values.
enum : unsigned {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_ABORTRETRYIGNORE = 0x02,
    MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04,
    MB_RETRYCANCEL = 0x05,
    MB_TYPEMASK = 0x0F,
    MB_ICONSTOP = 0x10,  // also the error / hand icon
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,      // also the exclamation icon
    MB_ICONINFORMATION = 0x40,  // also the asterisk icon
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFMASK = 0xF00,
};

// Answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Shows a box (texts Latin-1) and returns the button pressed.
int Show(std::string_view text, std::string_view caption, unsigned flags = MB_OK,
         QWidget* owner = nullptr);

// The answer a box gives when nobody chooses: its default button.
int DefaultAnswer(unsigned flags);

struct Call {
    std::string text;
    std::string caption;
    unsigned buttons;  // flags & MB_TYPEMASK
    unsigned icon;     // flags & MB_ICONMASK
    unsigned flags;    // everything as given
    // The window the box comes from, which owns it: the box stays above it
    // and opens centred on it. Null for a box of the program as a whole.
    const QWidget* owner = nullptr;
};

// While one exists, boxes are not shown: each is recorded and gets the next
// scripted answer, or its default button when the script has run out.
class ScriptedAnswers {
public:
    ScriptedAnswers();
    ~ScriptedAnswers();
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

    void Answer(int id);  // queue one answer
    std::vector<Call> Calls() const;
    void Clear();
};

}  // namespace qz::msgbox
