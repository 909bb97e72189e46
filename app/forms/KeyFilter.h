// A key filter for edits: typed characters it refuses never reach the edit,
// as a key-press handler that clears the key does.
#pragma once

#include <functional>

class QLineEdit;

// `drops` gets each typed printable character as a Latin-1 byte (characters
// beyond Latin-1 as 0xFF); control keys always pass.
void InstallKeyFilter(QLineEdit* edit, std::function<bool(unsigned char key)> drops);
