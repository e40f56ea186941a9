-- brevander-lsp in Neovim's built-in client, headless (run by nvim_test.sh,
-- which makes the workspace). Uses only what Neovim 0.7 has:
-- vim.lsp.start_client and buf_attach_client, no vim.lsp.start.
--   BREVANDER_LSP  the server program
--   WORKSPACE      the folder: long.py (a docstring and a comment block over
--                  the limits of its pyproject.toml), first.py and second.py
--                  (one explanation in both)
-- Exits 0 when every step passed, 1 with a FAIL line on standard error
-- otherwise. Every wait has a time limit.
local server = os.getenv('BREVANDER_LSP')
local root = os.getenv('WORKSPACE')
local WAIT = 10000 -- ms

local start = vim.loop.hrtime()
local function say(text)
  io.stdout:write(string.format('[%5d ms] %s\n', (vim.loop.hrtime() - start) / 1e6, text))
end

local Failure = {}
local function fail(text)
  error(setmetatable({ text = text }, Failure), 0)
end
local function check(ok, text)
  if not ok then
    fail(text)
  end
end

local function uri(name)
  return vim.uri_from_fname(root .. '/' .. name)
end

-- The diagnostics of a buffer as "CODE@line" (1-based lines), sorted.
local function summary(bufnr)
  local out = {}
  for _, d in ipairs(vim.diagnostic.get(bufnr)) do
    check(d.source == 'brevander', 'a diagnostic from ' .. tostring(d.source))
    table.insert(out, string.format('%s@%d', tostring(d.code), d.lnum + 1))
  end
  table.sort(out)
  return table.concat(out, ' ')
end

-- Waits until the buffer's diagnostics are exactly `want`.
local function expect(bufnr, want, step)
  local ok = vim.wait(WAIT, function()
    return summary(bufnr) == want
  end, 20)
  check(ok, string.format('%s: expected diagnostics "%s", have "%s" after %d ms', step, want,
    summary(bufnr), WAIT))
  say(string.format('ok: %s: %s', step, want))
end

local function diagnostic(bufnr, code)
  for _, d in ipairs(vim.diagnostic.get(bufnr)) do
    if d.code == code then
      return d
    end
  end
  fail('no ' .. code .. ' diagnostic')
end

-- The places a diagnostic's related information points at, as
-- "file:line" (1-based), sorted.
local function related(d)
  local out = {}
  for _, info in ipairs(d.user_data.lsp.relatedInformation or {}) do
    local name = vim.fn.fnamemodify(vim.uri_to_fname(info.location.uri), ':t')
    table.insert(out, string.format('%s:%d', name, info.location.range.start.line + 1))
  end
  table.sort(out)
  return table.concat(out, ' ')
end

local function request(bufnr, method, params)
  local responses, err = vim.lsp.buf_request_sync(bufnr, method, params, WAIT)
  check(responses, method .. ' got no answer: ' .. tostring(err))
  for _, response in pairs(responses) do
    check(not response.err, method .. ' failed: ' .. vim.inspect(response.err))
    return response.result
  end
  fail(method .. ' got no answer')
end

-- The code action of that title offered on the diagnostic; asked again
-- until offered, since the server offers edits only once it has measured
-- the editor's latest text.
local function code_action(bufnr, d, title)
  local found
  vim.wait(WAIT, function()
    local params = {
      textDocument = { uri = vim.uri_from_bufnr(bufnr) },
      range = { start = { line = d.lnum, character = 0 }, ['end'] = { line = d.lnum, character = 0 } },
      context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(bufnr, d.lnum) },
    }
    for _, action in ipairs(request(bufnr, 'textDocument/codeAction', params) or {}) do
      if action.title == title then
        found = action
        return true
      end
    end
    return false
  end, 50)
  check(found, string.format('no code action "%s" on line %d', title, d.lnum + 1))
  return found
end

local function run()
  check(server and root, 'BREVANDER_LSP and WORKSPACE must be set')
  say('neovim: ' .. tostring(vim.version().major) .. '.' .. vim.version().minor .. '.' ..
    vim.version().patch)
  local offered = vim.lsp.protocol.make_client_capabilities().general
  say('client offers position encodings: ' ..
    (offered and offered.positionEncodings and table.concat(offered.positionEncodings, ', ') or 'none'))

  local exit_code
  local client_id = vim.lsp.start_client({
    name = 'brevander',
    cmd = { server },
    root_dir = root,
    on_exit = function(code)
      exit_code = code
    end,
  })
  check(client_id, 'the client did not start')

  vim.cmd('edit ' .. vim.fn.fnameescape(root .. '/long.py'))
  local buf = vim.api.nvim_get_current_buf()
  check(vim.lsp.buf_attach_client(buf, client_id), 'could not attach the buffer')
  local client
  check(vim.wait(WAIT, function()
    client = vim.lsp.get_client_by_id(client_id)
    return exit_code ~= nil or (client and client.initialized)
  end, 20) and exit_code == nil, exit_code and 'the server exited with ' .. exit_code ..
    ' before it was initialised' or 'the server did not answer initialize')
  say(string.format('negotiated: server announces positionEncoding %s, client uses %s',
    tostring(client.server_capabilities.positionEncoding), client.offset_encoding))
  check(client.server_capabilities.positionEncoding == client.offset_encoding,
    'the client and the server disagree on the position encoding')

  -- The open file, and a file of the folder that is not open.
  expect(buf, 'BVR001@10 BVR002@5', 'long.py opened')
  local first = vim.fn.bufadd(root .. '/first.py')
  expect(first, 'BVR003@1', 'first.py, not open')
  check(related(diagnostic(first, 'BVR003')) == 'second.py:3',
    'BVR003 of first.py relates ' .. related(diagnostic(first, 'BVR003')))

  local hover = request(buf, 'textDocument/hover',
    { textDocument = { uri = uri('long.py') }, position = { line = 4, character = 8 } })
  check(hover and hover.contents.value:find('Docstring: 27 words (limit 20)', 1, true),
    'hover over the docstring: ' .. vim.inspect(hover))
  say('ok: hover: ' .. hover.contents.value)

  -- Shortening the docstring takes its diagnostic away and moves the
  -- comment's up a line.
  vim.api.nvim_buf_set_lines(buf, 4, 6, true, { '    """Settle the batch against the ledger."""' })
  expect(buf, 'BVR001@9', 'docstring shortened')

  -- The explanation of first.py and second.py typed in a third time: a
  -- repeat in three places, told in every file.
  vim.api.nvim_buf_set_lines(buf, -1, -1, true,
    { '', '', '# Retries wait twice as long', '# after each failed request here.', 'D = 4' })
  expect(buf, 'BVR001@9 BVR003@14', 'explanation repeated')
  check(related(diagnostic(buf, 'BVR003')) == 'first.py:1 second.py:3',
    'BVR003 of long.py relates ' .. related(diagnostic(buf, 'BVR003')))
  check(vim.wait(WAIT, function()
    return related(diagnostic(first, 'BVR003')) == 'long.py:14 second.py:3'
  end, 20), 'BVR003 of first.py relates ' .. related(diagnostic(first, 'BVR003')))
  say('ok: BVR003 relates the other places in first.py and in long.py')
  local every = code_action(buf, diagnostic(buf, 'BVR003'), 'Silence BVR003 at every place')
  local files = vim.tbl_map(function(u)
    return vim.fn.fnamemodify(vim.uri_to_fname(u), ':t')
  end, vim.tbl_keys(every.edit.changes))
  table.sort(files)
  check(table.concat(files, ' ') == 'long.py second.py',
    '"Silence BVR003 at every place" edits ' .. table.concat(files, ' '))
  say('ok: "Silence BVR003 at every place" edits long.py and second.py, not first.py')
  local one = code_action(buf, diagnostic(buf, 'BVR003'), 'Silence BVR003 for this block')
  check(vim.tbl_count(one.edit.changes) == 1 and one.edit.changes[uri('long.py')],
    '"Silence BVR003 for this block" edits ' .. vim.inspect(vim.tbl_keys(one.edit.changes)))
  say('ok: "Silence BVR003 for this block" offered on a place but the first')

  -- The quick fix puts the marker above the comment block.
  local action = code_action(buf, diagnostic(buf, 'BVR001'), 'Silence BVR001 for this block')
  vim.lsp.util.apply_workspace_edit(action.edit, client.offset_encoding)
  local lines = vim.api.nvim_buf_get_lines(buf, 7, 10, true)
  check(lines[1] == '' and lines[2] == '# !BVR001' and lines[3]:find('^# The cache keeps'),
    'after the quick fix, lines 8-10 are ' .. vim.inspect(lines))
  say('ok: quick fix wrote "# !BVR001" on line 9')
  expect(buf, 'BVR003@15', 'BVR001 silenced')

  -- A lower docstring limit saved in pyproject.toml: the folder is checked
  -- again, and the shortened docstring is over it. long.py is saved first:
  -- the check starts from the disk.
  vim.cmd('silent write')
  vim.o.hidden = true
  vim.cmd('edit ' .. vim.fn.fnameescape(root .. '/pyproject.toml'))
  local config = vim.api.nvim_get_current_buf()
  check(vim.lsp.buf_attach_client(config, client_id), 'could not attach pyproject.toml')
  vim.api.nvim_buf_set_lines(config, 2, 3, true, { 'docstring-max-volume = 5' })
  vim.cmd('silent write')
  expect(buf, 'BVR002@5 BVR003@15', 'pyproject.toml saved')

  vim.lsp.stop_client(client_id)
  check(vim.wait(WAIT, function()
    return exit_code ~= nil
  end, 20), 'the server did not exit after shutdown and exit')
  check(exit_code == 0, 'the server exited with ' .. tostring(exit_code) .. ' after shutdown and exit')
  say('ok: server exited with 0 after shutdown and exit')
end

local ok, err = pcall(run)
if ok then
  vim.cmd('qall!')
else
  local text = getmetatable(err) == Failure and err.text or ('error: ' .. tostring(err))
  io.stderr:write('FAIL: ' .. text .. '\n')
  vim.cmd('cquit 1')
end
