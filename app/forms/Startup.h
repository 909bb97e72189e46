// The program's start: the entry that creates the application window and the
// forms, and the steps of the main form's creation that touch the system
// (program folders, the "/q" switch, the single instance, the registry keys,
// the OS flags).
#pragma once

#include <QStringList>
#include <functional>
#include <string>

#include "platform/winmsg/winmsg.h"

class TMain_Form;

// The program entry after the QApplication exists.
int ProgramEntry();

// The main form's creation as the program runs it: its window, the start-up
// steps, then the form's own FormCreate. False when the program is to end at
// once ("/q", or another instance runs); the form's part is then skipped.
bool CreateMainForm(TMain_Form& form, const QStringList& arguments);

// The start-up steps one by one.
// Program and skin folders, screen size, BringUpPending.
void SetUpProgramState();
// Whether the command line asks to quit at once ("/q" in any case).
bool CommandLineAsksToQuit(const QStringList& arguments);
// Takes the single-instance lock named `title`. When another instance holds
// it, brings that instance's application window forward (restoring it when
// it is iconic) and returns false. The lock is held until the process ends.
bool TakeSingleInstance(const std::string& title);
// What a second start does to the first instance's application window:
// restores it when it is iconic, else brings it to the top; then makes it
// the foreground window.
void BringForward(const qz::wm::Hwnd& first);
// Tests: lets go of the single-instance lock.
void ReleaseSingleInstanceForTest();
// OsNameText, OsCode, OsServicePackText and NotWindows2000.
void ReadWindowsVersion();
// The form hooks of the profile store (whether the main form and the
// properties dialog show, showing the dialog, the main window's lists) and
// the lists a survey fills.
void InstallFormHooks();

// The application's exception display: a stop box with the message.
void ShowException(const std::string& message);
// Runs `body` as the program entry does: an exception that reaches it is shown
// with ShowException and the status is 1; else 0.
int RunGuarded(const std::function<void()>& body);
