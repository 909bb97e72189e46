// Labels show their texts as they are. Network names come from anyone in
// radio range, and Qt takes a text that looks like HTML for rich text: a
// network named "<h1>BIG</h1>" would draw a heading instead of its name.
#pragma once

class QWidget;

// Every label of the form shows its text as plain text.
void ShowLabelsAsPlainText(QWidget* form);
