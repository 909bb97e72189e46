/*
 * Sets every QLabel under the form, at any depth, to plain text.
 */
#include "app/forms/PlainLabels.h"

#include <QLabel>

void ShowLabelsAsPlainText(QWidget* form) {
    for (QLabel* label : form->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}
