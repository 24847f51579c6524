#pragma once

// The four buttons of each meter read command slot, slots 1 to 9, as the
// window names them.
struct SlotButtons {
    const char *set, *query, *headerSet, *headerQuery;
};

inline constexpr SlotButtons kSlotButtons[9] = {
    {"Button12", "Button11", "Button14", "Button13"}, {"Button16", "Button15", "Button18", "Button17"},
    {"Button20", "Button19", "Button22", "Button21"}, {"Button5", "Button27", "Button25", "Button7"},
    {"Button29", "Button28", "Button31", "Button30"}, {"Button33", "Button32", "Button35", "Button34"},
    {"Button36", "Button39", "Button38", "Button37"}, {"Button41", "Button40", "Button43", "Button42"},
    {"Button45", "Button44", "Button47", "Button46"},
};
