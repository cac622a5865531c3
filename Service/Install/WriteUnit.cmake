# Writes the systemd unit of the install tree VX_ROOT into the file OUTPUT. Run at install time and
# by the service host's tests: cmake -DVX_ROOT=... -DOUTPUT=... -P WriteUnit.cmake
configure_file("${CMAKE_CURRENT_LIST_DIR}/vxservice.service.in" "${OUTPUT}" @ONLY)
