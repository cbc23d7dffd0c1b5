// The density and binary images of a tractogram.
