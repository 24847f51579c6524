#include "lists.h"

#include <QComboBox>
#include <QLineEdit>

namespace Lists {

void MakeEditable(QComboBox *list)
{
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    // Without a completer nothing is filled in behind the caret, and the
    // combo box's own matching on editing-finished becomes case-sensitive,
    // so it agrees with TypedIntoList instead of replacing "odd" by "Odd".
    list->setCompleter(nullptr);
    QLineEdit *edit = list->lineEdit();
    // QComboBox looks the shown text up among the items whenever its edit
    // part finishes editing (focus out, Enter) and selects the match, so a
    // list that shows an item's text without selecting it would take that
    // item as soon as the focus passed through it. The selection follows
    // picks and edits only: typed text is judged as it changes (textEdited
    // below), and focus and Enter leave the selection alone. Both signals
    // are cut only towards the list; anyone else listening still hears them.
    QObject::disconnect(edit, &QLineEdit::editingFinished, list, nullptr);
    QObject::disconnect(edit, &QLineEdit::returnPressed, list, nullptr);
    QObject::connect(edit, &QLineEdit::textEdited, list, [list] { TypedIntoList(list); });
}

void TypedIntoList(QComboBox *list)
{
    QLineEdit *edit = list->lineEdit();
    const QString typed = edit->text();
    const int item = list->findText(typed, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (item == list->currentIndex())
        return;
    if (item >= 0) {
        // The item's text is the typed text, so the edit part keeps its caret.
        list->setCurrentIndex(item);
        return;
    }
    // Deselecting empties the edit part; put back what was typed and where.
    const int caret = edit->cursorPosition();
    list->setCurrentIndex(-1);
    edit->setText(typed);
    edit->setCursorPosition(caret);
}

} // namespace Lists
