-- Korva Basic in Neovim (0.7 or later): .kb files get the filetype korva, and each is attached to
-- a `korva lsp` (one for each folder). Put these lines in your init.lua, or :luafile this file;
-- vim.g.korva_path names the korva tool when it is not on PATH.
vim.api.nvim_create_autocmd({ "BufRead", "BufNewFile" }, { pattern = "*.kb", command = "setfiletype korva", nested = true })
local servers = {}
vim.api.nvim_create_autocmd("FileType", {
  pattern = "korva",
  callback = function(args)
    local root = vim.fn.fnamemodify(vim.api.nvim_buf_get_name(args.buf), ":p:h")
    local id = servers[root]
    if not id or not vim.lsp.get_client_by_id(id) then
      id = vim.lsp.start_client({ name = "korva", cmd = { vim.g.korva_path or "korva", "lsp" }, root_dir = root })
      servers[root] = id
    end
    if id then
      vim.lsp.buf_attach_client(args.buf, id)
    end
  end,
})
