# Firmware images: (to be written)
