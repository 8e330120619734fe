// Every function the Wayland backend calls in libwayland-client, libwayland-cursor, libxkbcommon
// and libdecor, through pointers that LoadWaylandLibraries and LoadLibdecor fill when Wayland is
// chosen: the program links none of them, so an X11 session never maps them. The protocols'
// requests, inline functions of the generated headers, call libwayland-client by name too, so
// the names are routed before those headers are read: the Wayland backend's files include this
// header first, and no Wayland header of their own before it. The core protocol's interfaces
// are compiled into the program (cmake/WaylandProtocols.cmake, CORE).
#pragma once

#ifdef WAYLAND_CLIENT_PROTOCOL_H
#error "wayland_api.h must come before any Wayland header"
#endif

#include <wayland-client-core.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#define MORVELIN_WAYLAND_CLIENT_FUNCTIONS(F) \
    F(wl_display_cancel_read) F(wl_display_connect) F(wl_display_disconnect) F(wl_display_dispatch_pending) \
    F(wl_display_flush) F(wl_display_get_error) F(wl_display_get_fd) F(wl_display_get_protocol_error) \
    F(wl_display_prepare_read) F(wl_display_read_events) F(wl_display_roundtrip) F(wl_log_set_handler_client) F(wl_proxy_add_listener) \
    F(wl_proxy_destroy) F(wl_proxy_get_version) F(wl_proxy_marshal_flags)

#define MORVELIN_WAYLAND_CURSOR_FUNCTIONS(F) \
    F(wl_cursor_image_get_buffer) F(wl_cursor_theme_destroy) F(wl_cursor_theme_get_cursor) F(wl_cursor_theme_load)

#define MORVELIN_XKBCOMMON_FUNCTIONS(F) \
    F(xkb_context_new) F(xkb_context_unref) F(xkb_keymap_key_repeats) F(xkb_keymap_new_from_buffer) F(xkb_keymap_unref) \
    F(xkb_state_key_get_one_sym) F(xkb_state_key_get_utf8) F(xkb_state_mod_name_is_active) F(xkb_state_new) \
    F(xkb_state_unref) F(xkb_state_update_mask)

#define MORVELIN_WAYLAND_POINTER(name) extern decltype(&::name) wayland_##name;
MORVELIN_WAYLAND_CLIENT_FUNCTIONS(MORVELIN_WAYLAND_POINTER)
MORVELIN_WAYLAND_CURSOR_FUNCTIONS(MORVELIN_WAYLAND_POINTER)
MORVELIN_XKBCOMMON_FUNCTIONS(MORVELIN_WAYLAND_POINTER)

// Each call by its usual name goes through the tables, the generated requests' included.
#define wl_display_cancel_read wayland_wl_display_cancel_read
#define wl_display_connect wayland_wl_display_connect
#define wl_display_disconnect wayland_wl_display_disconnect
#define wl_display_dispatch_pending wayland_wl_display_dispatch_pending
#define wl_display_flush wayland_wl_display_flush
#define wl_display_get_error wayland_wl_display_get_error
#define wl_display_get_fd wayland_wl_display_get_fd
#define wl_display_get_protocol_error wayland_wl_display_get_protocol_error
#define wl_display_prepare_read wayland_wl_display_prepare_read
#define wl_display_read_events wayland_wl_display_read_events
#define wl_display_roundtrip wayland_wl_display_roundtrip
#define wl_log_set_handler_client wayland_wl_log_set_handler_client
#define wl_proxy_add_listener wayland_wl_proxy_add_listener
#define wl_proxy_destroy wayland_wl_proxy_destroy
#define wl_proxy_get_version wayland_wl_proxy_get_version
#define wl_proxy_marshal_flags wayland_wl_proxy_marshal_flags
#define wl_cursor_image_get_buffer wayland_wl_cursor_image_get_buffer
#define wl_cursor_theme_destroy wayland_wl_cursor_theme_destroy
#define wl_cursor_theme_get_cursor wayland_wl_cursor_theme_get_cursor
#define wl_cursor_theme_load wayland_wl_cursor_theme_load
#define xkb_context_new wayland_xkb_context_new
#define xkb_context_unref wayland_xkb_context_unref
#define xkb_keymap_key_repeats wayland_xkb_keymap_key_repeats
#define xkb_keymap_new_from_buffer wayland_xkb_keymap_new_from_buffer
#define xkb_keymap_unref wayland_xkb_keymap_unref
#define xkb_state_key_get_one_sym wayland_xkb_state_key_get_one_sym
#define xkb_state_key_get_utf8 wayland_xkb_state_key_get_utf8
#define xkb_state_mod_name_is_active wayland_xkb_state_mod_name_is_active
#define xkb_state_new wayland_xkb_state_new
#define xkb_state_unref wayland_xkb_state_unref
#define xkb_state_update_mask wayland_xkb_state_update_mask

#include <wayland-client.h>
// libdecor's header needs wayland-client.h, and declares no request of its own.
#include <libdecor.h>

#define MORVELIN_LIBDECOR_FUNCTIONS(F) \
    F(libdecor_configuration_get_content_size) F(libdecor_configuration_get_window_state) F(libdecor_decorate) \
    F(libdecor_frame_commit) F(libdecor_frame_get_xdg_toplevel) F(libdecor_frame_map) F(libdecor_frame_set_app_id) \
    F(libdecor_frame_set_maximized) F(libdecor_frame_set_min_content_size) F(libdecor_frame_set_minimized) \
    F(libdecor_frame_set_title) F(libdecor_frame_unref) F(libdecor_new) F(libdecor_state_free) F(libdecor_state_new) \
    F(libdecor_unref)

MORVELIN_LIBDECOR_FUNCTIONS(MORVELIN_WAYLAND_POINTER)
#undef MORVELIN_WAYLAND_POINTER

#define libdecor_configuration_get_content_size wayland_libdecor_configuration_get_content_size
#define libdecor_configuration_get_window_state wayland_libdecor_configuration_get_window_state
#define libdecor_decorate wayland_libdecor_decorate
#define libdecor_frame_commit wayland_libdecor_frame_commit
#define libdecor_frame_get_xdg_toplevel wayland_libdecor_frame_get_xdg_toplevel
#define libdecor_frame_map wayland_libdecor_frame_map
#define libdecor_frame_set_app_id wayland_libdecor_frame_set_app_id
#define libdecor_frame_set_maximized wayland_libdecor_frame_set_maximized
#define libdecor_frame_set_min_content_size wayland_libdecor_frame_set_min_content_size
#define libdecor_frame_set_minimized wayland_libdecor_frame_set_minimized
#define libdecor_frame_set_title wayland_libdecor_frame_set_title
#define libdecor_frame_unref wayland_libdecor_frame_unref
#define libdecor_new wayland_libdecor_new
#define libdecor_state_free wayland_libdecor_state_free
#define libdecor_state_new wayland_libdecor_state_new
#define libdecor_unref wayland_libdecor_unref

// Loads libwayland-client, libwayland-cursor and libxkbcommon (once; later calls return at once).
// Throws LibraryUnavailable naming the one that is missing or lacks a function.
void LoadWaylandLibraries();

// Loads libdecor, which only a compositor that draws no decorations needs; throws as above.
void LoadLibdecor();
