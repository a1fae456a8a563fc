-- Makes hwx_cmd(1) of docs/commands.md with pandoc's man writer: the page
-- begins at the NAME heading (what comes before it is the file's preface for
-- readers of the Markdown), words are not hyphenated, the SYNOPSIS is one line a form, unfilled, and
-- each code block is an example of the man macros (.EX/.EE) at the indent
-- of the text around it, with the escapes its text needs.

local function example(block)
  local lines = {}
  for line in (block.text .. "\n"):gmatch("(.-)\n") do
    line = line:gsub("\\", "\\e"):gsub("%-", "\\-")
    if line:match("^[.']") then
      line = "\\&" .. line
    end
    lines[#lines + 1] = line
  end
  return pandoc.RawBlock("man", ".sp\n.EX\n" .. table.concat(lines, "\n") .. "\n.EE")
end

-- The paragraph of the SYNOPSIS, a form a line (hard line breaks between
-- them), as lines that are not filled.
local function synopsis(para)
  local blocks = { pandoc.RawBlock("man", ".nf") }
  local line = {}
  for _, inline in ipairs(para.content) do
    if inline.t == "LineBreak" then
      blocks[#blocks + 1] = pandoc.Plain(line)
      line = {}
    else
      line[#line + 1] = inline
    end
  end
  blocks[#blocks + 1] = pandoc.Plain(line)
  blocks[#blocks + 1] = pandoc.RawBlock("man", ".fi")
  return blocks
end

function Pandoc(doc)
  -- The paragraph macros hyphenate again unless HY says otherwise.
  local blocks = { pandoc.RawBlock("man", ".nr HY 0") }
  local started, heading = false, nil
  for _, block in ipairs(doc.blocks) do
    if block.t == "Header" then
      heading = pandoc.utils.stringify(block)
      started = started or heading == "NAME"
    end
    if not started then
      -- the preface
    elseif block.t == "Para" and heading == "SYNOPSIS" then
      for _, b in ipairs(synopsis(block)) do
        blocks[#blocks + 1] = b
      end
    else
      blocks[#blocks + 1] = block
    end
  end
  doc.blocks = pandoc.walk_block(pandoc.Div(blocks), { CodeBlock = example }).content
  return doc
end
