# fish completion for brevander: the subcommand, the flags, the values of
# --format and, after `check`, directories and Python files.

function __brevander_at_start
    not __fish_seen_subcommand_from check
    and not __fish_contains_opt -s h help -s V version rules
end

# True where --format may come: after `check`, once, or right after a bare
# `--format` that waits for its value.
function __brevander_format_open
    __fish_seen_subcommand_from check; or return 1
    set -l tokens (commandline -opc)
    test "$tokens[-1]" = --format; and return 0
    not string match -q -r -- '^--format(=|$)' $tokens
end

# Directories and Python files, from fish's own file completion.
function __brevander_paths
    set -l files (complete -C "__fish_command_without_completions "(commandline -ct))
    string match -r -- '^[^\t]*(?:/|\.py)(?:\t.*)?$' $files
end

complete -c brevander -f
complete -c brevander -n __brevander_at_start -a check -d 'Check Python files and directories'
complete -c brevander -n __brevander_at_start -s h -l help -d 'Show the help text'
complete -c brevander -n __brevander_at_start -s V -l version -d 'Print the version line'
complete -c brevander -n __brevander_at_start -l rules -d 'Print the rule table'
complete -c brevander -n __brevander_format_open -l format -x \
    -a 'text\t"One line per finding and a summary" json\t"A versioned JSON document"' \
    -d 'Report format'
complete -c brevander -n '__fish_seen_subcommand_from check' -a '(__brevander_paths)'
