# The Windows build's own parts: the program's resources and the release zip.
target_link_libraries(polyref_cli PUBLIC shell32)  # CommandLineToArgvW
