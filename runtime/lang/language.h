// The language support's open and close steps, and the registrars of its units.
#pragma once

// Opens the string pool and resets objects and the Data pointer; closing frees all their storage.
bool languageOpen();
void languageClose();

void registerStrings();
void registerObjects();
void registerArrays();
void resetDataPointer();
