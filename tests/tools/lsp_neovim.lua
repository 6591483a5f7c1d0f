-- korva lsp under Neovim's own LSP client, headless, registered by the lines the README gives
-- (editors/neovim/korva.lua): the diagnostic of a broken line reaches the buffer, and completion
-- offers DrawImage with its signature. Every wait is bounded; the script ends Neovim with status
-- 0 when all held, 1 otherwise.
--
--   KORVA=build/bin/korva KORVA_SOURCE=. LSP_DIR=<scratch folder> nvim --headless -u NONE -i NONE -n \
--     -c "luafile tests/tools/lsp_neovim.lua"
local korva = os.getenv("KORVA")
local dir = os.getenv("LSP_DIR")
local WAIT_MS = 60000

local function finish(failure)
  if failure then
    io.stderr:write("lsp_neovim: " .. failure .. "\n")
    vim.cmd("cquit 1")
  else
    io.stderr:write("lsp_neovim: diagnostic and completion received\n")
    vim.cmd("qall!")
  end
end

local ok, err = pcall(function()
  local file = dir .. "/game.kb"
  local f = assert(io.open(file, "w"))
  f:write("Graphics 640, 480\nimg = LoadImage(\"ship.png\")\nx = 3 *\nDrawIm\n")
  f:close()

  vim.g.korva_path = korva
  vim.cmd("luafile " .. os.getenv("KORVA_SOURCE") .. "/editors/neovim/korva.lua")
  vim.cmd("edit " .. file)
  local buf = vim.api.nvim_get_current_buf()
  local client_id
  if not vim.wait(WAIT_MS, function() client_id = next(vim.lsp.buf_get_clients(buf)); return client_id ~= nil end, 20) then
    return finish("no client attached to the buffer")
  end

  if not vim.wait(WAIT_MS, function() return #vim.diagnostic.get(buf) > 0 end, 20) then
    return finish("no diagnostic arrived")
  end
  local d = vim.diagnostic.get(buf)[1]
  if d.lnum ~= 2 or d.col ~= 7 or not d.message:find("expected an expression", 1, true) then
    return finish(string.format("unexpected diagnostic %d:%d %s", d.lnum, d.col, d.message))
  end

  local params = { textDocument = vim.lsp.util.make_text_document_params(buf), position = { line = 3, character = 6 } }
  local replies = vim.lsp.buf_request_sync(buf, "textDocument/completion", params, WAIT_MS)
  if not replies then
    return finish("no completion reply")
  end
  for _, reply in pairs(replies) do
    local items = reply.result and (reply.result.items or reply.result) or {}
    for _, item in ipairs(items) do
      if item.label == "DrawImage" then
        if item.detail ~= "DrawImage(image%, x%, y%, frame% = 0)" then
          return finish("DrawImage's detail is " .. tostring(item.detail))
        end
        vim.lsp.stop_client(client_id)
        return finish(nil)
      end
    end
  end
  finish("DrawImage is not among the completions")
end)
if not ok then
  finish("error: " .. tostring(err))
end
