// The language support's open and close steps (its module's), and the registrars of its parts.
#pragma once

// Opens the string pool and resets objects and the Data pointer; closing frees all their storage.
bool languageOpen();
void languageClose();

void registerStrings();
void registerObjects();
void registerArrays();
void resetDataPointer();
