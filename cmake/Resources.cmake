# The files the plug-in embeds as BinaryData: its typefaces, logo and manual.
file(GLOB TARNWICK_RESOURCES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_LIST_DIR}/../resources/fonts/*.ttf"
    "${CMAKE_CURRENT_LIST_DIR}/../resources/*.png"
    "${CMAKE_CURRENT_LIST_DIR}/../resources/*.pdf")
