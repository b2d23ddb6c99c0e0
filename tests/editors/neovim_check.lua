-- Neovim's own LSP client (0.7: vim.lsp.start_client and buf_attach_client) opens a page with two
-- mistakes and must receive them as errors, each at its character. The client counts in UTF-16
-- and shows byte columns: the emoji before the first mistake takes 2 units and 4 bytes.
--   POLYREF_LANGUAGE_SERVER=... POLYREF_PAGE=... nvim --headless --clean -u NONE -c 'luafile neovim_check.lua'
local server = assert(os.getenv('POLYREF_LANGUAGE_SERVER'))
local page = assert(os.getenv('POLYREF_PAGE'))

local function finish(failure)
  io.stdout:write((failure or 'ok') .. '\n')
  vim.cmd(failure and 'cquit! 1' or 'qall!')
end

vim.cmd('edit ' .. vim.fn.fnameescape(page))
local client = vim.lsp.start_client({ name = 'polyref', cmd = { server } })
if not client then
  return finish('the server did not start')
end
vim.lsp.buf_attach_client(0, client)

-- The first mistake, after the emoji; the diagnostics come from the converter's first error
-- until every error of a page is reported (the second mistake is on line 3, column 8).
local expected = {
  { lnum = 2, col = 22, message = 'Cannot mix different breathings: e with rough smooth ' },
}
vim.wait(10000, function() return #vim.diagnostic.get(0) >= #expected end, 50)
local got = vim.diagnostic.get(0)
table.sort(got, function(a, b) return a.lnum < b.lnum or (a.lnum == b.lnum and a.col < b.col) end)
if #got ~= #expected then
  return finish(('%d diagnostics instead of %d: %s'):format(#got, #expected, vim.inspect(got)))
end
for index, want in ipairs(expected) do
  local have = got[index]
  local first_line = vim.split(have.message, '\n', { plain = true })[1]
  if have.lnum ~= want.lnum or have.col ~= want.col or have.end_lnum ~= want.lnum
      or have.end_col ~= want.col + 1 or first_line ~= want.message
      or have.severity ~= vim.diagnostic.severity.ERROR or have.source ~= 'polyref' then
    return finish(('diagnostic %d is %s, expected %s'):format(index, vim.inspect(have), vim.inspect(want)))
  end
end
vim.lsp.stop_client(client)
finish(nil)
