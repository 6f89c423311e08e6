# Placeholder: the drvshot driver's build rules land here.
