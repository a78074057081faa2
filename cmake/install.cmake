# What `cmake --install` puts under the prefix (/usr in the package): the
# programs in bin, the modules in lib/obrix (where obrix-host looks beside
# its own directory), the guides in share/doc/obrix (which --help names once
# they are there) and, in share/obrix/defaults, the files a new data
# directory starts with. The host carries those defaults and the web page in
# its binary and reads neither from here: the copies are the operator's, to
# compare an edited host.toml or text catalogue with what is shipped. The
# page's files are not installed at all, since nothing would read them.
install(TARGETS obrix-host obrix-player RUNTIME DESTINATION bin)
install(TARGETS HALDRIM OBRIX LIBRARY DESTINATION lib/obrix)
file(GLOB obrix_shipped_defaults ${PROJECT_SOURCE_DIR}/data/defaults/*)
install(FILES ${obrix_shipped_defaults} DESTINATION share/obrix/defaults)
install(FILES README.md docs/operator.md docs/player.md docs/door.md docs/web-terminal.png
        DESTINATION share/doc/obrix)
