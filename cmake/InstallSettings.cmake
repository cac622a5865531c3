# Installs one settings file at install time, as a package manager installs a configuration file:
# a file that is not in the tree yet is installed; one that is there is what the administrator and
# the service made of it (their changes, the key and the certificate that the first start stored)
# and is never replaced. When it differs from the shipped version, that version is placed beside it
# as <name>.dist, for the administrator to compare; a .dist that no longer differs is removed, so
# that one beside a file always tells of a difference. The shipped version is also laid beside it
# as <name>.default at every install, whatever state the file is in: a start that cannot read the
# file whole takes that for what it cannot read.
#
# Included by the install code of vx_install_settings (Vx.cmake) with VX_SETTINGS_SOURCE (the
# shipped file), VX_SETTINGS_DESTINATION (its folder, relative to the install prefix) and
# VX_SETTINGS_DEFAULT (whether its installed default is laid beside it).
get_filename_component(_vx_name "${VX_SETTINGS_SOURCE}" NAME)
set(_vx_folder "${CMAKE_INSTALL_PREFIX}/${VX_SETTINGS_DESTINATION}")
# file(INSTALL) puts DESTDIR in front of the folder itself; the tests of what is there need it.
set(_vx_installed "$ENV{DESTDIR}${_vx_folder}/${_vx_name}")
# First, so that a start finds it whatever is in the file's place, a folder too.
if(VX_SETTINGS_DEFAULT)
  file(INSTALL DESTINATION "${_vx_folder}" TYPE FILE FILES "${VX_SETTINGS_SOURCE}"
       RENAME "${_vx_name}.default")
endif()
set(_vx_same FALSE)
if(EXISTS "${_vx_installed}" AND NOT IS_DIRECTORY "${_vx_installed}")
  file(SHA256 "${VX_SETTINGS_SOURCE}" _vx_shipped)
  file(SHA256 "${_vx_installed}" _vx_there)
  if(_vx_shipped STREQUAL _vx_there)
    set(_vx_same TRUE)
    message(STATUS "Up-to-date: ${_vx_installed}")
  else()
    message(STATUS "Kept: ${_vx_installed} (the shipped version is beside it as ${_vx_name}.dist)")
    file(INSTALL DESTINATION "${_vx_folder}" TYPE FILE FILES "${VX_SETTINGS_SOURCE}"
         RENAME "${_vx_name}.dist")
  endif()
elseif(EXISTS "${_vx_installed}")
  message(FATAL_ERROR "The settings file ${_vx_installed} is a folder")
else()
  file(INSTALL DESTINATION "${_vx_folder}" TYPE FILE FILES "${VX_SETTINGS_SOURCE}")
  set(_vx_same TRUE)
endif()
if(_vx_same AND EXISTS "${_vx_installed}.dist")
  message(STATUS "Removing: ${_vx_installed}.dist (the file is the shipped version again)")
  file(REMOVE "${_vx_installed}.dist")
endif()
