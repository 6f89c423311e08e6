# Placeholder: the drvx11 driver's build rules land here.
