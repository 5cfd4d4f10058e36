// The bytes that a text-showing operator (Tj, TJ, ', ") shows: what content execution
// records per font use and what the font checks decode into codes and glyphs. One
// definition serves both, in the font accessors.
#pragma once

#include "font_accessors.h"
