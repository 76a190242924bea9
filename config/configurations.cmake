# The three builds of the controller library. Each configuration is fixed at
# build time by the compile definitions below; nothing selects it at run time.
#
#   sim           simulation settings, SDK family (ROS link)
#   real_sdk      real-arm settings, SDK family
#   real_keyboard real-arm settings, KEYBOARD family (terminal entry)
set(W6_CONFIGS sim real_sdk real_keyboard)

set(W6_CONFIG_sim_DEFINES           W6_BUILD_SIMULATION=1 W6_FAMILY_SDK=1)
set(W6_CONFIG_real_sdk_DEFINES      W6_BUILD_REAL_ARM=1   W6_FAMILY_SDK=1)
set(W6_CONFIG_real_keyboard_DEFINES W6_BUILD_REAL_ARM=1   W6_FAMILY_KEYBOARD=1)

# Shipped file names: the first name is built, the others are byte-identical copies.
set(W6_CONFIG_sim_NAMES           W6_SDK_ROS_Linux64)
set(W6_CONFIG_real_sdk_NAMES      W6_SDK_UDP_Linux64 W6_SDK_SERIAL_Linux64)
set(W6_CONFIG_real_keyboard_NAMES W6_KEYBOARD_UDP_Linux64 W6_KEYBOARD_SERIAL_Linux64)
