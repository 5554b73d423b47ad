# The server's readers of what clients send (HTTP requests, messages, document-store bodies),
# apart from the server so that the fuzz build can take them alone.
add_library(testserver_parsers STATIC
    ${CMAKE_CURRENT_LIST_DIR}/document_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/http_request.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wire.cpp
)
target_include_directories(testserver_parsers PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(testserver_parsers PUBLIC netsession_wire tandelo_platform ZLIB::ZLIB)
