/*
 * Installs key filters on line edits: a per-edit QObject event filter sees each key press, passes
 * control keys through, and asks a caller-supplied predicate whether to swallow the typed
 * character.
 */
#include "app/forms/KeyFilter.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>

namespace {

// Parented to its edit, so the filter is deleted with the edit.
class KeyFilter : public QObject {
public:
    KeyFilter(QObject* parent, std::function<bool(unsigned char)> drops)
        : QObject(parent), drops_(std::move(drops)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.isEmpty())
            return false;
        // Only the first character of the key's text is judged. For example, é (0xE9) reaches
        // drops_ as 0xE9, while a CJK character reaches it as 0xFF.
        const char16_t c = text.front().unicode();
        if (c < 0x20 || c == 0x7F)
            return false;
        return drops_(c > 0xFF ? 0xFF : static_cast<unsigned char>(c));
    }

private:
    std::function<bool(unsigned char)> drops_;
};

}  // namespace

void InstallKeyFilter(QLineEdit* edit, std::function<bool(unsigned char key)> drops) {
    edit->installEventFilter(new KeyFilter(edit, std::move(drops)));
}
