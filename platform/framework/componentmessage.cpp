/*
 * Wraps a message number and two parameters in a QEvent of a custom type, delivers it
 * synchronously, and hands back the answer the receiver left in Result.
 */
#include "platform/framework/componentmessage.h"

#include <QCoreApplication>

namespace qz {

ComponentMessage::ComponentMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
    : QEvent(EventType()), msg_(msg), wParam_(wParam), lParam_(lParam) {}

QEvent::Type ComponentMessage::EventType() {
    // Registered on the first call only; every component message shares this type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

std::intptr_t SendComponentMessage(QObject* receiver, std::uint32_t msg, std::uintptr_t wParam,
                                   std::intptr_t lParam) {
    if (receiver == nullptr)
        return 0;
    ComponentMessage message(msg, wParam, lParam);
    QCoreApplication::sendEvent(receiver, &message);
    return message.Result;
}

}  // namespace qz
