-- Neovim's own LSP client (0.7: vim.lsp.start_client and buf_attach_client) opens a page with two
-- mistakes and must receive them as errors, each at its character, then turn the Greek of a line
-- into keys with the code action. The client counts in UTF-16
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

-- Both mistakes: the first after the emoji, the second on the next line.
local expected = {
  { lnum = 2, col = 22, message = 'Cannot mix different breathings: e with rough smooth ' },
  { lnum = 3, col = 8, message = 'Invalid diacritic combination: s with circumflex ' },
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

-- The Greek of line 2 selected (Ὅμηρος: 6 UTF-16 units after `<p>`): the code action turns it
-- into a passage, and the client applies its edit.
local replies = vim.lsp.buf_request_sync(0, 'textDocument/codeAction', {
  textDocument = vim.lsp.util.make_text_document_params(),
  range = { start = { line = 1, character = 3 }, ['end'] = { line = 1, character = 9 } },
  context = { diagnostics = {} },
}, 10000)
local action
for _, reply in pairs(replies or {}) do
  for _, offered in ipairs(reply.result or {}) do
    if offered.title == 'Turn the Greek into keys' then action = offered end
  end
end
if not action then
  return finish('no action turns the Greek into keys: ' .. vim.inspect(replies))
end
vim.lsp.util.apply_workspace_edit(action.edit, 'utf-16')
local line = vim.api.nvim_buf_get_lines(0, 1, 2, true)[1]
if line ~= '<p>$</Omhros$: $>/andra moi >/ennepe$</p>' then
  return finish('the line after the action is ' .. line)
end
vim.lsp.stop_client(client)
finish(nil)
