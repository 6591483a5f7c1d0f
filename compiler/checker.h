// The checker: resolves names, scopes and calls, gives each expression its type, makes every
// conversion explicit, fills in default arguments and folds constants (the tree's contract is in
// ast.h).
#pragma once

#include "compiler/ast.h"
#include "compiler/commands.h"

namespace kc {

void check(Program &program, const CommandSet &commands, Diagnostics &diags);

} // namespace kc
