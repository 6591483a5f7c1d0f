// The published entries of the graphics units compiled into the native benchmark, by signature.
#pragma once

#include <map>
#include <string>

std::map<std::string, void *> &nativeSymbols();
