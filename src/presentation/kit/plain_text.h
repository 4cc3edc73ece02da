#pragma once

#include <QString>

class QAbstractButton;
class QAction;
class QLabel;
class QPushButton;
class QWidget;
struct TextStyle;

// The one way to put text from the service or the user, or any text with a literal "&", on a
// button, chip, menu action or label: shown exactly as written. Buttons and actions read a single
// "&" as a keyboard mnemonic ("Q&A" shows "QA" and answers Alt+A); labels left on auto-detect
// render anything that looks like markup.

// `text` with every "&" doubled: what buttons and actions take to show one "&".
QString withoutMnemonic(const QString& text);
// The text a button or action shows: its own text with doubled "&" made single again.
QString plainTextOf(const QAbstractButton* button);
QString plainTextOf(const QAction* action);

void setPlainText(QLabel* label, const QString& text);
void setPlainText(QAbstractButton* button, const QString& text);
void setPlainText(QAction* action, const QString& text);

QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);
QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
// A label that wraps its text. A label keeps only what a screen can show of its text, and an
// unwrapped one only a line's worth, so wrapping has to be on before the text goes in.
QLabel* wrappedPlainLabel(const QString& text, QWidget* parent = nullptr);
QLabel* wrappedPlainLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
QPushButton* plainButton(const QString& text, QWidget* parent = nullptr);
