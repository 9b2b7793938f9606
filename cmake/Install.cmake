include(CMakePackageConfigHelpers)

install(TARGETS QuorSql QuorAssert EXPORT QuorSqlTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY Source/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuorSql
    FILES_MATCHING PATTERN "*.h")

set(quor_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QuorSql)
install(EXPORT QuorSqlTargets NAMESPACE QuorSql:: DESTINATION ${quor_config_dir})
configure_package_config_file(cmake/QuorSqlConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuorSqlConfig.cmake INSTALL_DESTINATION ${quor_config_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorSqlConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuorSqlConfig.cmake
    ${PROJECT_BINARY_DIR}/QuorSqlConfigVersion.cmake DESTINATION ${quor_config_dir})
