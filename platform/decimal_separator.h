// The decimal separator of the user's locale settings.
//
// Edge labels are written with the separator that the user's locale
// (LC_NUMERIC, through LC_ALL and LANG) gives, read once without touching the
// C library's global locale; numbers in the input tables and arguments are
// read with a full stop in every locale and with that separator as well. A
// locale that gives none, or one of more than one byte, means a full stop.
#pragma once

// The separator in force: the one set by SetDecimalSeparator, otherwise the
// user locale's.
char DecimalSeparator();

// Uses separator from now on (tests use it to exercise other locales).
void SetDecimalSeparator(char separator);

// Returns to the separator of the user's locale.
void ResetDecimalSeparator();
