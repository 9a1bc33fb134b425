# Install layout and the Debian package (cpack -G DEB).
#
# The program finds its resources through get_asset_path, which maps
# <prefix>/bin to <prefix>/share/corvalt, so the icon goes there; the desktop
# entry and the hicolor icon let the desktop's menu and task bar show it.
# The package's version is project(VERSION) and nothing else.

include(GNUInstallDirs)

set(CORVALT_MAINTAINER "Corvalt developers <corvalt@example.org>")
set(corvalt_packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(corvalt_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/corvalt)

install(TARGETS corvalt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/assets/download.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/corvalt/assets)
# The desktop entry is named by the program's reverse-DNS id, which the
# software centres' entry and the window's desktop file name share.
install(FILES ${corvalt_packaging_dir}/org.example.corvalt.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon in every size, made at build time from the asset (src/shell); the icon theme
# looks it up by the desktop entry's name.
install(DIRECTORY ${PROJECT_BINARY_DIR}/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        FILES_MATCHING PATTERN "*.png")
install(FILES ${corvalt_packaging_dir}/copyright DESTINATION ${corvalt_doc_dir})

# Debian wants the changelog and the manual page compressed at the highest
# level and without a time stamp in the gzip header (gzip -9n). The changelog's
# date honours SOURCE_DATE_EPOCH, so a pinned build gives the same package.
string(TIMESTAMP CORVALT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${corvalt_packaging_dir}/changelog.in
               ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
function(corvalt_gzip_for_debian source target)
    execute_process(COMMAND gzip -9nc ${source}
                    OUTPUT_FILE ${target}
                    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
corvalt_gzip_for_debian(${PROJECT_BINARY_DIR}/packaging/changelog
                        ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
corvalt_gzip_for_debian(${corvalt_packaging_dir}/corvalt.1
                        ${PROJECT_BINARY_DIR}/packaging/corvalt.1.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${corvalt_packaging_dir}/corvalt.1)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${corvalt_doc_dir})

# The software centres' entry, whose newest release is this version, dated like
# the changelog. Its file is named by the component id, as the software
# centres' tools expect.
string(TIMESTAMP CORVALT_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${corvalt_packaging_dir}/org.example.corvalt.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/org.example.corvalt.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/org.example.corvalt.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_BINARY_DIR}/packaging/corvalt.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvalt)
set(CPACK_PACKAGE_VENDOR "Corvalt developers")
set(CPACK_PACKAGE_CONTACT "${CORVALT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "YouTube channel MP3 downloader, MP3 player and cover-art tagger")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvalt is a one-window desktop program. Given the address of a YouTube
channel and a save folder, it downloads the audio of every video of the
channel as MP3 files at 192 kbit/s into a folder named after the channel,
using yt-dlp and FFmpeg. It lists the MP3 files below a folder, plays one at
a time, also from the desktop's media keys and panels, and moves single files
to the trash, and writes a chosen JPEG or PNG image into every MP3 file of a
folder tree as its ID3v2.4 front-cover picture.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories that the install step creates follow the umask otherwise.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVALT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The linked libraries come from dpkg-shlibdeps; the programs it runs and the
# fonts that show the player's glyphs are named by hand, and so is Qt's WebP reader,
# which reads the videos' pictures. The program keeps its
# own current yt-dlp, so Debian's is only the fallback for a machine that never
# reached the release server.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ffmpeg, gpg, gpgv, fonts-liberation, fonts-dejavu-core, fonts-noto-color-emoji, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "yt-dlp")

include(CPack)
