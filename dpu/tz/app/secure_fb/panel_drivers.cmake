# Panel drivers: the command-table sender, the reset step, brightness, display on/off and the
# operations of every panel with their command tables.
add_library(secure_fb_panel_drivers STATIC
  panels/panel_cmd_send.cpp
  panels/panel_common_ops.cpp
  panels/panel_pps.cpp
  panels/panel_reset.cpp
  panels/kl4ha2.cpp
  panels/vt2940.cpp
  panels/kl4ha3.cpp
  panels/kl4ha4.cpp
  panels/kl4fa3.cpp
  panels/kl4fa3_zb7.cpp
  panels/kl4fa3_qv5.cpp
  panels/kl4fa3_jx5.cpp
  panels/kl4fa5.cpp
  panels/klfe01.cpp
  panels/rm5120.cpp
  panels/tq3310.cpp)
target_link_libraries(secure_fb_panel_drivers PUBLIC secure_fb_dsim_packet)
