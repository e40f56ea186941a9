# The Debian package. In a configured build directory,
#   cpack -G DEB
# makes brevander_<version>_<arch>.deb from the install rules, with its
# runtime dependencies read from the binary by dpkg-shlibdeps (dpkg-dev).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevander)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "brevander maintainers <maintainers@users.noreply.c-seed-64c7c638.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jq, pre-commit")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "word budget linter for Python comments and docstrings")
set(CPACK_PACKAGE_DESCRIPTION [=[
brevander reads Python files and directory trees and measures the prose in
them: every comment block and every docstring, in words after normalisation,
so that re-wrapping changes nothing. It reports comment blocks and docstrings
longer than their word limit, and one explanation repeated across comments
and docstrings of the whole tree, once with every place it appears.

Limits, excluded paths and ignored rules come from the [tool.brevander] table
of pyproject.toml, and a marker comment silences one block. The report is
text or a versioned JSON document. brevander-mark writes the markers that
silence every current finding, for a project adopting the linter, and
brevander-lsp is a language server that reports the findings in an editor as
they are typed, with quick fixes that write the markers. The package also
holds manual pages,
completions for bash, zsh and fish, and jq programs that turn the JSON report
into GitHub Actions annotations, a GitLab Code Quality report, a SARIF log
(GitHub code scanning) and a JUnit XML test report.]=])
set(CPACK_STRIP_FILES ON)
# What Debian asks of a package beyond `cmake --install`, done in the staging
# directory: see stage.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/stage.cmake)
set(CPACK_BREVANDER_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR})
include(CPack)
