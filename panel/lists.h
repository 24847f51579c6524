#pragma once

class QComboBox;

// The panel's drop-down lists: the operator may pick an item or type any
// text, and the list never grows.
namespace Lists {

// Makes `list` editable without insertion or completion and hooks its
// typing rule (see TypedIntoList). Call once per list, after its items are in.
void MakeEditable(QComboBox *list);

// The typing rule shared by every list: a text equal to one of the items
// (case included) selects that item; any other text leaves no item selected
// (index -1) and stays as typed, with the caret where the operator left it.
void TypedIntoList(QComboBox *list);

} // namespace Lists
