# Placeholder: the drvwin32 driver's build rules land here.
