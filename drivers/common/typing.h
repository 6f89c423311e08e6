// The one rule for Ctrl and Alt that every driver types by: Ctrl with a
// letter types that letter's control character (1 to 26), whatever the
// layout makes of it; any other combination with Ctrl or Alt types nothing
// (the keys are reported held all the same). AltGr, the layout's third
// level (which some platforms report as Ctrl and Alt together), is no
// modifier here: it types the layout's character.
#pragma once

struct VxdMods {
    bool ctrl, alt, altGr;
};

// What a key press types under the rule, or 0 for nothing. ch is the
// character the layout gives the key with Shift and AltGr as held (0 for
// none, as for a key that types nothing); letter is the letter 'a' to 'z'
// the key carries without any modifier, or 0 when it is no letter key. With
// neither Ctrl nor Alt (or with AltGr) a control character (below 32, or
// 127) as ch is given back as it is: the driver says which keys type those.
int vxd_typed(int ch, int letter, VxdMods m);
