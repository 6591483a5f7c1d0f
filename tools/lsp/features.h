// The answers of the language server about a document: completion, hover, signature help, go to
// definition and the document's symbols. Each takes the document as the last compile saw it
// and an editor's place, and gives the result as the protocol writes it (null when there is none).
#pragma once

#include "compiler/commands.h"
#include "tools/lsp/text.h"
#include "tools/lsp/workspace.h"

#include <nlohmann/json.hpp>

namespace korva::lsp {

using json = nlohmann::json;

class Features {
public:
    Features(const Workspace &workspace, const kc::CommandSet &commands, Encoding encoding)
        : workspace(workspace), commands(commands), encoding(encoding) {
    }

    json completion(const View &view, Position at) const;
    // Adds the documentation of a completion item that was sent without it.
    json resolveCompletion(json item) const;
    json hover(const View &view, Position at) const;
    json signatureHelp(const View &view, Position at) const;
    json definition(const View &view, Position at) const;
    // DocumentSymbol[] when `hierarchical`, else SymbolInformation[].
    json documentSymbols(const View &view, bool hierarchical) const;

    // A compile error as the protocol's Diagnostic, placed in file `file` of `analysis`.
    json diagnostic(const kc::Diagnostic &d, const Analysis &analysis, int file) const;

private:
    const Workspace &workspace;
    const kc::CommandSet &commands;
    Encoding encoding;

    json range(const Analysis &analysis, kc::Pos pos, size_t length) const;
    json location(const Analysis &analysis, const kc::Symbol &symbol) const;
    json commandDocumentation(const kc::Command &command) const;
    json symbolHover(const Analysis &analysis, const kc::Symbol &symbol) const;
};

} // namespace korva::lsp
