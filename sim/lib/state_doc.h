// The state as a document of KEY VALUE lines: finding a key's line, and the
// edits a change makes to an editable copy (faults first, other new keys at
// the end).
#pragma once

#include "text.h"

#include <cstddef>
#include <cstdint>

namespace sim {

// An editable copy of the state's lines, in a buffer of cap + 1 bytes (the
// byte after the lines is used to end them with a NUL). full: an edit did
// not fit in cap.
struct Doc {
    char *buf;
    size_t len;
    size_t cap;
    bool full = false;
};

// Finds KEY's line in text (len bytes; text[len] is a NUL when terminated):
// the line's start and end, and its value.
bool findLine(const char *text, size_t len, bool terminated, const char *key, size_t *start, size_t *end, Text *value);

bool docFind(const Doc &doc, const char *key, Text *value);
// False, with doc.full, when the line does not fit.
bool docSet(Doc &doc, const char *key, const char *value, size_t n);
bool docSetInt(Doc &doc, const char *key, int64_t value);
bool docRemove(Doc &doc, const char *key);
// Removes n bytes at p, a pointer into the document.
void docCut(Doc &doc, const char *p, size_t n);
// Replaces the whole document with the default blade.
bool docDefault(Doc &doc);

} // namespace sim
