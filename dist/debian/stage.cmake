# Runs in CPack's staging directory before the Debian package is made, for
# what Debian asks of a package and a plain `cmake --install` does not do.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/brevander")

# CPack has stripped the binary already; Debian's tools also drop the
# compiler's notes.
foreach(program brevander brevander-mark brevander-lsp)
  execute_process(COMMAND objcopy --remove-section=.comment --remove-section=.note
                          "${root}/bin/${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Debian's zsh looks for the completions of packages in vendor-completions,
# not in share/zsh/site-functions (which it reads only under /usr/local).
file(MAKE_DIRECTORY "${root}/share/zsh/vendor-completions")
file(RENAME "${root}/share/zsh/site-functions/_brevander"
            "${root}/share/zsh/vendor-completions/_brevander")
file(REMOVE_RECURSE "${root}/share/zsh/site-functions")

# Lintian's override of its tag for a static binary, which this one is by
# design.
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_BREVANDER_DEBIAN_DIR}/lintian-overrides" "${root}/share/lintian/overrides/brevander")

# The copyright file and the changelog, which goes compressed like the manual
# page: gzip -9n, without a name or a time stamp, so builds are reproducible.
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_BREVANDER_DEBIAN_DIR}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_BREVANDER_DEBIAN_DIR}/changelog" "${doc}/changelog")
foreach(file "${doc}/changelog" "${root}/share/man/man1/brevander.1"
             "${root}/share/man/man1/brevander-mark.1" "${root}/share/man/man1/brevander-lsp.1")
  execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
