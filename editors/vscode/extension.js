// Starts `korva lsp` for Korva Basic documents and stops it with the editor.
const vscode = require("vscode");
const { LanguageClient } = require("vscode-languageclient/node");

let client;

function activate(context) {
  const korva = vscode.workspace.getConfiguration("korva").get("path", "korva");
  const server = { command: korva, args: ["lsp"] };
  client = new LanguageClient(
    "korva",
    "Korva Basic",
    { run: server, debug: server },
    { documentSelector: [{ language: "korva" }] }
  );
  context.subscriptions.push(client);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
