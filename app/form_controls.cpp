/*
 * Creates combo boxes, buttons and line edits with `parent` as their Qt parent and an object name
 * set, plus two setters that choose a list row and put text into an edit.
 */
#include "app/form_controls.h"

#include <algorithm>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

QComboBox* MakeList(QWidget* parent, const char* name, std::initializer_list<const char*> items)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    for (const char* item : items)
        list->addItem(QString::fromLatin1(item));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // An auto-default button is pressed by Enter while it has the focus in a dialog.
    button->setAutoDefault(true);
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

void SelectRow(QComboBox* list, int row)
{
    // A row outside the list becomes -1, clearing the choice: row 5 of a 3-item list shows
    // nothing.
    list->setCurrentIndex(row >= 0 && row < list->count() ? row : -1);
}

void SetTextUncut(QLineEdit* edit, const QString& text, int typingLimit)
{
    // The length limit rises to the text's length when that is longer: limit 31 with a
    // 40-character text gives 40, so nothing is cut.
    edit->setMaxLength(std::max(typingLimit, static_cast<int>(text.size())));
    edit->setText(text);
}
