break main
continue
print g_digits
print g_stats
next
info registers s0
break WriteChar
continue
info source
list
backtrace
finish
